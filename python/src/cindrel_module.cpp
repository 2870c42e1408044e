// _cindrel: the ADC classifier for Python. Feature matrices come in as numpy
// arrays and classes and outputs go out as numpy arrays; training and
// classification run without the interpreter lock.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "BindingSupport.h"
#include "FeatureMatrix.h"
#include "TypedArguments.h"
#include "cindrel/ADC.h"
#include "cindrel/InMemory.h"
#include "cindrel/Confidence.h"
#include "cindrel/Limits.h"
#include "cindrel/ParameterCheck.h"

namespace py = pybind11;

namespace {

using cindrel::kMaxInputs;
using cindrel::kMaxUnits;

/* An ADC with the lock that keeps it to one thread at a time. */
class Classifier {
public:
    /* False when the file cannot be read; ValueError naming the fault of a file the library refuses. */
    bool Load(const std::string& path) {
        // Stays Sound unless the load fails, so after a good load RaiseRefusal does nothing.
        cindrel::ParameterFileStatus refusal = cindrel::ParameterFileStatus::Sound;
        // Loading, finding the fault and allocating share one hold of the lock; otherwise another
        // thread could meet the new layer sizes before the arrays were made for them.
        const bool loaded = binding::WithoutInterpreterLock(mutex_, [&] {
            if (!adc_.LoadNNWeight(path.c_str())) {
                // Asked after a failed load, to tell a file that was refused from one that could
                // not be read. An unreadable file makes load() return False, while a refused one
                // raises.
                refusal = cindrel::CheckParameterFile(adc_, path.c_str());
                return false;
            }
            return AllocateForClassifying();
        });
        // Runs after the locked part, with the interpreter lock held again. The space at the end
        // of the prefix joins it to the "holds ..." of the messages.
        RaiseRefusal("parameter file " + binding::QuotedPath(path) + " ", refusal);
        return loaded;
    }

    /* The text of the parameter file that save() would write. */
    std::string Text() {
        std::string text;
        // The text is a std::string, so it can be filled without the interpreter lock; pybind11
        // makes the Python str from it on return. A false result is reported as MemoryError.
        const bool made = binding::WithoutInterpreterLock(mutex_, [&] { return cindrel::FormatParameterText(adc_, text); });
        if (!made) binding::Raise(PyExc_MemoryError, "no memory for the parameter text");
        return text;
    }

    /* load() from the text of a parameter file instead of the file; ValueError naming the fault of a
       text the library refuses. */
    bool LoadText(const std::string& text) {
        cindrel::ParameterFileStatus refusal = cindrel::ParameterFileStatus::Sound;
        // The same steps as in Load under one hold of the lock, with the text in place of the
        // file.
        const bool loaded = binding::WithoutInterpreterLock(mutex_, [&] {
            if (!cindrel::LoadParameterText(adc_, text)) {
                refusal = cindrel::CheckParameterText(adc_, text);
                return false;
            }
            return AllocateForClassifying();
        });
        RaiseRefusal("parameter text ", refusal);
        return loaded;
    }

    bool Save(const std::string& path) {
        // A failed write comes back as False and raises nothing.
        return binding::WithoutInterpreterLock(mutex_, [&] { return adc_.SaveNNWeight(path.c_str()); });
    }

    int Train(const std::string& trainFeatures, const std::string& trainLabels, const std::string& validFeatures,
              const std::string& validLabels, const std::string& parameterFile) {
        // The lock is held for the whole training, so another call on this object, even reading a
        // property such as epochs_run, waits until it ends; other ADC objects are not held up. The
        // code is returned as it is, so a failed training raises no exception here.
        return binding::WithoutInterpreterLock(mutex_, [&] {
            return adc_.Train(trainFeatures.c_str(), trainLabels.c_str(), validFeatures.c_str(),
                              validLabels.c_str(), parameterFile.c_str());
        });
    }

    py::array_t<std::int64_t> Classify(const binding::MatrixArg& X) {
        // The lock is taken twice. The sizes are read first, because converting X needs the number
        // of inputs and the interpreter lock; the rows are then classified under a second hold,
        // which checks that the sizes still apply.
        const Layers layers = ReadLayers();
        const binding::FeatureMatrix matrix = binding::ToFeatureMatrix(X.object, layers.inputs);
        // Made before the interpreter lock is released, since creating a numpy array needs it; the
        // loop below writes through the bare pointer.
        py::array_t<std::int64_t> classes(static_cast<py::ssize_t>(matrix.rows));
        std::int64_t* out = classes.mutable_data();
        Check(binding::WithoutInterpreterLock(mutex_, [&] {
            // Between the two holds another thread may have loaded a network. If X was checked for
            // 8 inputs and the network now has 12, its rows would be too short for it.
            if (!Unchanged(layers)) return Outcome::Changed;
            for (std::size_t r = 0; r < matrix.rows; ++r) {
                out[r] = adc_.Simu(matrix.Row(r));
                // A negative class means that no network can be used. The loop stops there, and
                // the partly filled array is dropped when Check raises.
                if (out[r] < 0) return Outcome::NoNetwork;
            }
            return Outcome::Done;
        }));
        return classes;
    }

    py::array_t<float> Outputs(const binding::MatrixArg& X, bool scaled) {
        const Layers layers = ReadLayers();
        const binding::FeatureMatrix matrix = binding::ToFeatureMatrix(X.object, layers.inputs);
        // Clamped before it becomes a size: a negative count turned into std::size_t would be a
        // huge number, and here it becomes 0.
        const std::size_t width = static_cast<std::size_t>(std::clamp(layers.outputs, 0, kMaxUnits));
        // Rows lie one after another, so row r starts at out + r * width; with 3 outputs, row 2
        // starts at item 6.
        py::array_t<float> outputs({static_cast<py::ssize_t>(matrix.rows), static_cast<py::ssize_t>(width)});
        float* out = outputs.mutable_data();
        Check(binding::WithoutInterpreterLock(mutex_, [&] {
            if (!Unchanged(layers)) return Outcome::Changed;
            if (!ForwardRows(matrix, out)) return Outcome::NoNetwork;
            // Having scaled in the loop condition skips the whole loop when it is false. The
            // scaling works in place, with the same row as source and target.
            for (std::size_t r = 0; scaled && r < matrix.rows; ++r) {
                cindrel::ScaleToSumOne(out + r * width, static_cast<int>(width), out + r * width);
            }
            return Outcome::Done;
        }));
        return outputs;
    }

    /* The class of each row from the network's outputs, or cindrel::kRejectedClass where the top
       output is below level. */
    py::array_t<std::int64_t> ClassifyWithReject(const py::object& X, double level) {
        // Tested before X is converted, so an unusable level is reported without that work.
        if (!cindrel::RejectLevelUsable(level)) {
            throw py::value_error("reject must be a level from 0 to 1, not " + std::to_string(level));
        }
        const Layers layers = ReadLayers();
        const binding::FeatureMatrix matrix = binding::ToFeatureMatrix(X, layers.inputs);
        const std::size_t width = static_cast<std::size_t>(std::clamp(layers.outputs, 0, kMaxUnits));
        py::array_t<std::int64_t> classes(static_cast<py::ssize_t>(matrix.rows));
        std::int64_t* cls = classes.mutable_data();
        // The outputs are needed just to choose the classes, so they stay in a C++ buffer and no
        // numpy array is made for them.
        std::vector<float> out(matrix.rows * width);
        Check(binding::WithoutInterpreterLock(mutex_, [&] {
            if (!Unchanged(layers)) return Outcome::Changed;
            if (!ForwardRows(matrix, out.data())) return Outcome::NoNetwork;
            for (std::size_t r = 0; r < matrix.rows; ++r) {
                // The level is narrowed to float, the type of the outputs. The double 0.9 lies
                // slightly above the float 0.9 (about 0.89999998), so without the narrowing an
                // output of exactly that float would count as below a level of 0.9.
                cls[r] = cindrel::ClassOrReject(out.data() + r * width, static_cast<int>(width), static_cast<float>(level));
            }
            return Outcome::Done;
        }));
        return classes;
    }

    /* Field of the ADC, read under the object's lock. */
    template <class T>
    T Read(T ADC::*field) {
        // Returns a copy made under the lock, so no reference to a field leaves it. A read waits
        // while another thread trains this object.
        return binding::WithoutInterpreterLock(mutex_, [&] { return adc_.*field; });
    }

    template <class T>
    void Write(T ADC::*field, T value) {
        // Sets the field and nothing else: no array is allocated and no weight changed. A layer
        // size set this way while a classification waits for the lock is noticed by Unchanged.
        binding::WithoutInterpreterLock(mutex_, [&] { adc_.*field = value; });
    }

private:
    /* How a classification under the lock ended. */
    enum class Outcome { Done, NoNetwork, Changed };

    /* The layer sizes the arguments were checked and the results sized against. */
    struct Layers {
        // Number of values that a row of X was checked to have.
        int inputs;
        // Number of outputs that the result or the buffer was sized for.
        int outputs;
    };

    Layers ReadLayers() {
        // Both sizes are read in one hold, so they belong to the same network; two calls of Read
        // could have a load in between.
        return binding::WithoutInterpreterLock(mutex_, [&] { return Layers{adc_.numInput, adc_.numOutput}; });
    }

    /* Whether the network still has those sizes (another thread may have loaded or trained meanwhile);
       called under the lock. */
    bool Unchanged(const Layers& layers) const {
        // Compares sizes, not weights. If another network of the same sizes was loaded meanwhile,
        // the call goes on with that one, since the rows and buffers still fit.
        return adc_.numInput == layers.inputs && adc_.numOutput == layers.outputs;
    }

    /* Classifying one vector needs the hidden outputs of one vector. */
    bool AllocateForClassifying() {
        // The clamp keeps the cast to unsigned in range: a count of 0 or -5 asks for 1, and one
        // above kMaxUnits asks for kMaxUnits. The caller must hold the lock.
        const int hidden = std::clamp(adc_.numHidden, 1, kMaxUnits);
        return adc_.AllocateMemory(static_cast<unsigned>(hidden));
    }

    /* ValueError for a refusal, on the parameter file or text that file names. */
    static void RaiseRefusal(const std::string& file, cindrel::ParameterFileStatus refusal) {
        // Unreadable and Sound raise nothing and leave the answer to the bool that the caller
        // returns. With no default case, compiler warnings can point to a status added later.
        switch (refusal) {
        case cindrel::ParameterFileStatus::SettingsNotFinite:
            throw py::value_error(file + "holds a LearnRate or MSE that is not a finite number");
        case cindrel::ParameterFileStatus::WeightCountMismatch:
            throw py::value_error(file + "holds an NNWeight list whose number of values does not fit its layer sizes");
        case cindrel::ParameterFileStatus::NetworkNotFinite:
            throw py::value_error(file + "holds a weight, threshold or bound that is not a finite number");
        case cindrel::ParameterFileStatus::Unreadable:
        case cindrel::ParameterFileStatus::Sound: break;
        }
    }

    static void Check(Outcome outcome) {
        // The locked lambdas return an Outcome, and the exception is made here once the
        // interpreter lock is held again. Python sees RuntimeError in both cases.
        if (outcome == Outcome::NoNetwork) {
            throw std::runtime_error("the classifier holds no usable network: load() a parameter file or train() first");
        }
        if (outcome == Outcome::Changed) {
            throw std::runtime_error("the network's layer sizes changed while the call waited for the object "
                                     "(another thread loaded, trained or set it); call again");
        }
    }

    /* The output values of every row into out (rows x numOutput), by the library's forward pass; false
       when the object holds no usable network. */
    bool ForwardRows(const binding::FeatureMatrix& matrix, float* out) const {
        // To be called under the lock and after Unchanged, because out was sized from the earlier
        // reading of numOutput and the rows are placed by the current one.
        const std::size_t width = static_cast<std::size_t>(adc_.numOutput);
        for (std::size_t r = 0; r < matrix.rows; ++r) {
            // Stops at the first row that fails. Earlier rows are already written, so the caller
            // must discard out when this returns false.
            if (!cindrel::NetworkOutputs(adc_, matrix.Row(r), out + r * width)) return false;
        }
        return true;
    }

    // Used under mutex_ throughout the class, including in the private helpers that expect the
    // caller to hold it.
    ADC adc_;
    // Not recursive: code that already runs under it has to use adc_ directly and must not call
    // Read, Write or ReadLayers, which would lock it a second time.
    std::mutex mutex_;
};

/* A reject level given from Python: a real number (not a bool). */
double RejectLevel(const py::object& value) {
    // The bool test is needed because bool is a subclass of int in Python, so True would otherwise
    // pass as level 1. A numpy.float64 is accepted as a subclass of float, while a numpy.float32
    // is not and raises TypeError.
    if (py::isinstance<py::bool_>(value) || !(py::isinstance<py::float_>(value) || py::isinstance<py::int_>(value))) {
        throw py::type_error("reject must be a level from 0 to 1 or None, not " + py::repr(value).cast<std::string>());
    }
    // The range is not tested here; ClassifyWithReject does that and raises ValueError.
    return value.cast<double>();
}

int CheckedCount(int value, int low, int high, const char* name) {
    // Both bounds are allowed values. The value is handed back so that the check can stand inside
    // the expression that stores it.
    if (value < low || value > high) {
        throw py::value_error(std::string(name) + " must be " + std::to_string(low) + ".." + std::to_string(high) +
                              ", not " + std::to_string(value));
    }
    return value;
}

std::string OptionalPath(const binding::OptionalPathArg& value, const char* argument) {
    // None becomes an empty string; another value goes through PathText under the argument's own
    // name, for its messages.
    return value.object.is_none() ? std::string() : binding::PathText(value.object, argument);
}

/* A read-write property of an ADC count field, checked against low..high. */
void CountProperty(py::class_<Classifier>& cls, const char* name, std::int32_t ADC::*field, int low, int high,
                   const char* doc) {
    // The lambdas keep the pointer name and not a copy of the text, so it must outlive the
    // module's functions; the string literals passed below do.
    cls.def_property(
        name, [field](Classifier& self) { return self.Read(field); },
        [field, name, low, high](Classifier& self, int value) {
            // Checked before Write takes the lock, so a refused value leaves the field as it was.
            // A Python number too large for an int is turned away by pybind11 with TypeError
            // before it gets here.
            self.Write(field, static_cast<std::int32_t>(CheckedCount(value, low, high, name)));
        },
        doc);
}

template <class T>
void FieldProperty(py::class_<Classifier>& cls, const char* name, T ADC::*field, const char* doc) {
    // Has no range check: whatever pybind11 converts to T is stored.
    cls.def_property(
        name, [field](Classifier& self) { return self.Read(field); },
        [field](Classifier& self, T value) { self.Write(field, value); }, doc);
}

template <class T>
void ReadOnlyProperty(py::class_<Classifier>& cls, const char* name, T ADC::*field, const char* doc) {
    // Without a setter, assigning to the property raises AttributeError in Python.
    cls.def_property_readonly(name, [field](Classifier& self) { return self.Read(field); }, doc);
}

/* The doc string of train, with Train's codes and their meanings. */
const char* TrainDoc() {
    // A static built once, at the first call, so the pointer returned below stays valid after the
    // function ends.
    static const std::string doc = [] {
        std::string text = "Trains the network of parameter_file and writes it back into that file.\n\n"
                           "All five arguments are file paths (str, bytes or os.PathLike); the validation files\n"
                           "may be None when the parameter file sets EarlyStopFlag=0. Returns Train's code\n"
                           "(TRAIN_RESULTS holds them):\n";
        for (const cindrel::TrainResult code : cindrel::kTrainResults) {
            // Codes are right-aligned in three columns: "0" gets two spaces before it, "-1" one
            // and "-10" none. A code must not be longer than three characters, because 3 -
            // number.size() is unsigned and would wrap round.
            const std::string number = std::to_string(static_cast<int>(code));
            text += std::string(3 - number.size(), ' ') + number + "  " + cindrel::TrainResultMeaning(code) + "\n";
        }
        return text + "The interpreter lock is released while the network trains.";
    }();
    return doc.c_str();
}

/* Train's codes with their meanings, for TRAIN_RESULTS. */
py::dict TrainResults() {
    py::dict results;
    for (const cindrel::TrainResult code : cindrel::kTrainResults) {
        // The keys are Python ints, so the value returned by train() can be looked up directly.
        results[py::int_(static_cast<int>(code))] = py::str(cindrel::TrainResultMeaning(code));
    }
    return results;
}

}  // namespace

PYBIND11_MODULE(_cindrel, m) {
    binding::PrepareNumpy();
    m.doc() = "The ADC back-propagation classifier of the cindrel library.";
    m.attr("__version__") = PACKAGE_VERSION;
    // The same constants that the count properties below check against, so Python code can test a
    // size before setting it.
    m.attr("MAX_INPUTS") = kMaxInputs;
    m.attr("MAX_UNITS") = kMaxUnits;
    m.attr("VALIDATION_PERIOD") = cindrel::kValidationPeriod;
    m.attr("TRAIN_RESULTS") = TrainResults();

    // Belongs to the module and not to an ADC, because rand() has one state for the whole process.
    // A training in another thread that draws from it shifts the sequence for the others.
    m.def(
        "seed_random",
        [](unsigned seed) { std::srand(seed); },
        py::arg("seed"),
        "Seeds the process-wide generator (C rand()) that draws a network's start weights.");

    m.def("required_capacity", &cindrel::RequiredCapacity, py::arg("value_count"), py::arg("sample_count"),
          py::arg("num_output"), py::arg("num_hidden"),
          "Values each data array must hold (MaxTrainInputNo) for sample_count samples of value_count "
          "feature values in all.");

    // Kept in a variable because the property helpers below take the class by reference.
    py::class_<Classifier> adc(m, "ADC", "A three-layer back-propagation network of sigmoid units.");
    adc.def(py::init<>());
    // The path becomes a std::string here, while the interpreter lock is held; Load then works
    // without Python objects.
    adc.def(
        "load",
        [](Classifier& self, const binding::PathArg& path) { return self.Load(binding::PathText(path.object, "path")); },
        py::arg("path"),
        "Reads a parameter file (LoadNNWeight) and sizes the arrays for classifying; False when the file "
        "cannot be read, ValueError when it holds LearnRate, MSE, weights or bounds that are not finite "
        "numbers or an NNWeight list that does not fit its layer sizes.");
    adc.def(
        "save",
        [](Classifier& self, const binding::PathArg& path) { return self.Save(binding::PathText(path.object, "path")); },
        py::arg("path"), "Writes the parameter file (SaveNNWeight); False when it cannot be written.");
    adc.def("parameter_text", &Classifier::Text, "The text of the parameter file that save() writes.");
    adc.def(
        "load_text", [](Classifier& self, const std::string& text) { return self.LoadText(text); }, py::arg("text"),
        "load() from the text of a parameter file, with no file: ValueError for a text load() would refuse.");
    adc.def(
        "train",
        [](Classifier& self, const binding::PathArg& trainFeatures, const binding::PathArg& trainLabels,
           const binding::OptionalPathArg& validFeatures, const binding::OptionalPathArg& validLabels,
           const binding::PathArg& parameterFile) {
            // C++ does not fix the order in which these five conversions run, so with two bad
            // paths it is open which one is reported.
            return self.Train(binding::PathText(trainFeatures.object, "train_features"),
                              binding::PathText(trainLabels.object, "train_labels"),
                              OptionalPath(validFeatures, "valid_features"),
                              OptionalPath(validLabels, "valid_labels"),
                              binding::PathText(parameterFile.object, "parameter_file"));
        },
        py::arg("train_features"), py::arg("train_labels"), py::arg("valid_features"), py::arg("valid_labels"),
        py::arg("parameter_file"), TrainDoc());
    adc.def(
        "classify",
        [](Classifier& self, const binding::MatrixArg& X, const binding::OptionalLevelArg& reject) {
            // None and 0 differ: without reject the class comes from Simu, while reject=0 still
            // goes through the network's outputs and ClassOrReject.
            return reject.object.is_none() ? self.Classify(X) : self.ClassifyWithReject(X.object, RejectLevel(reject.object));
        },
        py::arg("X"), py::arg("reject") = py::none(),
        "Classes of the rows of X (n x NumInput; bool, integer or floating point, taken as float32) as a "
        "1-D int64 array: for each row "
        "exactly what Simu gives, with the stored bounds. With reject (a level from 0 to 1), -1 (unknown) "
        "for a row whose largest output is below the level, as cindrel-classify --reject answers.");
    adc.def("outputs", &Classifier::Outputs, py::arg("X"), py::arg("scaled") = false,
            "Output values of the network for the rows of X, as an n x NumOutput float32 array; with "
            "scaled=True each row scaled to sum to 1 (the network's outputs made comparable, not "
            "calibrated probabilities).");

    // A layer needs at least one unit, so the sizes start at 1; the epoch limit and the array
    // capacity below may be 0.
    CountProperty(adc, "num_input", &ADC::numInput, 1, kMaxInputs, "Inputs of the network (NumInput).");
    CountProperty(adc, "num_hidden", &ADC::numHidden, 1, kMaxUnits, "Hidden units (NumHidden).");
    CountProperty(adc, "num_output", &ADC::numOutput, 1, kMaxUnits, "Outputs, one per class (NumOutput).");
    // The upper bound is the largest value the 32-bit field can hold, so in effect just negative
    // numbers are refused.
    CountProperty(adc, "epoch_limit", &ADC::epochLimit, 0, std::numeric_limits<std::int32_t>::max(),
                  "Most training epochs (epoch).");
    CountProperty(adc, "max_train_input_no", &ADC::maxTrainInputNo, 0, std::numeric_limits<std::int32_t>::max(),
                  "Values each data array holds in training (MaxTrainInputNo).");
    FieldProperty(adc, "learn_rate", &ADC::learnRate, "Learning rate (LearnRate).");
    FieldProperty(adc, "mse_goal", &ADC::mseGoal, "Training stops below this mean squared error (MSE).");
    FieldProperty(adc, "early_stop", &ADC::earlyStopFlag, "Keep the network of the best validation epoch.");
    FieldProperty(adc, "retrain", &ADC::retrainFlag, "Start from the stored weights (RetrainFlag).");
    FieldProperty(adc, "generate_matlab_m_file", &ADC::generateMatlabMFile,
                  "Write train.m and train2.m into the current directory when training.");
    ReadOnlyProperty(adc, "epochs_run", &ADC::epochsRun, "Epochs the last training ran.");
    ReadOnlyProperty(adc, "final_mse", &ADC::finalMse, "Mean squared error of the last training epoch.");

    // Has to stay last: it walks the module's dict and those of its classes, so a function defined
    // after it would get no text signature.
    binding::AddTextSignatures(m);
}
