"""An ADC as the text of its parameter file, and back: how networks pickle
(for process pools and Dask) and how a fitted Classifier keeps its network."""
from ._cindrel import ADC


def network_text(network):
    """The parameter file text of an ADC, as its save() writes it."""
    return network.parameter_text()


def network_from_text(text):
    """A new ADC loaded (as load() does) from parameter file text."""
    network = ADC()
    if not network.load_text(text):
        raise MemoryError("no memory for the arrays of the network")
    return network


def _reduce(network):
    return network_from_text, (network_text(network),)


ADC.__reduce__ = _reduce
