from ._cindrel import ADC as ADC
from ._cindrel import MAX_INPUTS as MAX_INPUTS
from ._cindrel import MAX_UNITS as MAX_UNITS
from ._cindrel import TRAIN_RESULTS as TRAIN_RESULTS
from ._cindrel import VALIDATION_PERIOD as VALIDATION_PERIOD
from ._cindrel import __version__ as __version__
from ._cindrel import required_capacity as required_capacity
from ._cindrel import seed_random as seed_random
from ._many import classify_many as classify_many
from .classifier import Classifier as Classifier
from .network_text import network_from_text as network_from_text
from .network_text import network_text as network_text

__all__: list[str]
