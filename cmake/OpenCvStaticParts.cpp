// What the static OpenCV core of the library and the hosts takes from LAPACK
// and GLX, without loading either.
//
// OpenCV calls its LAPACK routines through its hardware abstraction layer: a
// routine that answers "not implemented" makes OpenCV use its own code, as an
// OpenCV built without LAPACK does (the library and the hosts call none of
// the functions that would come here: solving, decompositions, gemm). GLX is
// asked for OpenGL functions only when OpenGL interoperability is used, which
// nothing here does; it finds no function, context nor display.
#include <cstddef>

#include <opencv2/core/hal/interface.h>

namespace {
constexpr int kNotImplemented = CV_HAL_ERROR_NOT_IMPLEMENTED;
}

int lapack_LU32f(float*, std::size_t, int, float*, std::size_t, int, int*) { return kNotImplemented; }
int lapack_LU64f(double*, std::size_t, int, double*, std::size_t, int, int*) { return kNotImplemented; }
int lapack_Cholesky32f(float*, std::size_t, int, float*, std::size_t, int, bool*) { return kNotImplemented; }
int lapack_Cholesky64f(double*, std::size_t, int, double*, std::size_t, int, bool*) { return kNotImplemented; }
int lapack_QR32f(float*, std::size_t, int, int, int, float*, std::size_t, float*, int*) { return kNotImplemented; }
int lapack_QR64f(double*, std::size_t, int, int, int, double*, std::size_t, double*, int*) { return kNotImplemented; }
int lapack_SVD32f(float*, std::size_t, float*, float*, std::size_t, float*, std::size_t, int, int, int) {
    return kNotImplemented;
}
int lapack_SVD64f(double*, std::size_t, double*, double*, std::size_t, double*, std::size_t, int, int, int) {
    return kNotImplemented;
}
int lapack_gemm32f(const float*, std::size_t, const float*, std::size_t, float, const float*, std::size_t, float, float*,
                   std::size_t, int, int, int, int) {
    return kNotImplemented;
}
int lapack_gemm64f(const double*, std::size_t, const double*, std::size_t, double, const double*, std::size_t, double,
                   double*, std::size_t, int, int, int, int) {
    return kNotImplemented;
}
int lapack_gemm32fc(const float*, std::size_t, const float*, std::size_t, float, const float*, std::size_t, float, float*,
                    std::size_t, int, int, int, int) {
    return kNotImplemented;
}
int lapack_gemm64fc(const double*, std::size_t, const double*, std::size_t, double, const double*, std::size_t, double,
                    double*, std::size_t, int, int, int, int) {
    return kNotImplemented;
}

extern "C" {
void (*glXGetProcAddressARB(const unsigned char*))() { return nullptr; }
void* glXGetCurrentContext() { return nullptr; }
void* glXGetCurrentDisplay() { return nullptr; }
}
