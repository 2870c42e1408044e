"""The cindrel classifier for Python: the ADC network, numpy in, numpy out.

    import cindrel
    adc = cindrel.ADC()
    adc.load("network.txt")           # a trained parameter file
    classes = adc.classify(X)         # X: n x NumInput numbers, taken as float32

`Classifier` wraps ADC in the fit/predict/score interface of scikit-learn.
classify_many(parameter_file, X, client=None) classifies the rows in chunks on the
threads here or on the workers of a Dask cluster, with the classes of one call.
"""
from ._cindrel import (__version__, ADC, MAX_INPUTS, MAX_UNITS, TRAIN_RESULTS, VALIDATION_PERIOD, required_capacity,
                       seed_random)
from ._many import classify_many
from .classifier import Classifier
from .network_text import network_from_text, network_text


# The classes show (and pickle) as cindrel.<name>, where users find them.
for _class in (ADC,):
    _class.__module__ = __name__
del _class

__all__ = ["ADC", "Classifier", "MAX_INPUTS", "MAX_UNITS", "TRAIN_RESULTS", "VALIDATION_PERIOD", "classify_many",
           "network_from_text", "network_text", "required_capacity", "seed_random"]
