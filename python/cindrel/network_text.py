"""An ADC as the text of its parameter file, and back: how networks pickle
(for process pools and Dask) and how a fitted Classifier keeps its network."""
import os
import tempfile

from ._cindrel import ADC


def network_text(network):
    """The parameter file text of an ADC, as its save() writes it."""
    with tempfile.TemporaryDirectory(prefix="cindrel-network-") as folder:
        path = os.path.join(folder, "network.txt")
        if not network.save(path):
            raise OSError(f"cannot write a parameter file into {folder}")
        with open(path) as text:
            return text.read()


def network_from_text(text):
    """A new ADC loaded (as load() does) from parameter file text."""
    with tempfile.TemporaryDirectory(prefix="cindrel-network-") as folder:
        path = os.path.join(folder, "network.txt")
        with open(path, "w") as out:
            out.write(text)
        network = ADC()
        if not network.load(path):
            raise OSError(f"cannot read back the parameter file {path}")
        return network


def _reduce(network):
    return network_from_text, (network_text(network),)


ADC.__reduce__ = _reduce
