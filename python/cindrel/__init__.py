"""The cindrel classifier for Python: the ADC network, numpy in, numpy out.

    import cindrel
    adc = cindrel.ADC()
    adc.load("network.txt")           # a trained parameter file
    classes = adc.classify(X)         # X: n x NumInput, float32 or float64

`Classifier` wraps ADC in the fit/predict/score interface of scikit-learn.
"""
from ._cindrel import ADC, MAX_INPUTS, MAX_UNITS, required_capacity, seed_random
from .classifier import Classifier

__all__ = ["ADC", "Classifier", "MAX_INPUTS", "MAX_UNITS", "required_capacity", "seed_random"]
