# vellumor_opencv: OpenCV core and imgproc as the shared library vellumor and the hosts link them.
#
# Debian's OpenCV core needs 20 further shared libraries (LAPACK and BLAS with the Fortran
# runtime, GLX with X11 and xcb) that nothing of ours calls, and loading them made up about
# two thirds of a host's start-up (11 ms of a run on one small image, 3.4 ms for a C++ program
# that loads nothing). Where the static archives are installed (libopencv-core-dev and
# libopencv-imgproc-dev ship them), the library and the hosts link those instead, with the
# parts in OpenCvStaticParts.cpp in place of LAPACK and GLX; only TBB and zlib stay shared.
# libvellumor.so keeps its copy to itself (--exclude-libs), so that a process that loads another
# OpenCV (Python's cv2) meets no second definition. VELLUMOR_STATIC_OPENCV=OFF links the shared
# libraries as before. The tests link the shared libraries, with OpenCV's codecs as references.
option(VELLUMOR_STATIC_OPENCV "Link OpenCV core and imgproc statically into the library and the hosts where the archives exist" ON)

if(TARGET vellumor_opencv)
  return()
endif()
find_package(OpenCV REQUIRED COMPONENTS core imgproc)
add_library(vellumor_opencv INTERFACE)

set(_archives "")
if(VELLUMOR_STATIC_OPENCV)
  foreach(_part imgproc core)
    get_target_property(_shared opencv_${_part} LOCATION)
    get_filename_component(_folder "${_shared}" DIRECTORY)
    if(EXISTS "${_folder}/libopencv_${_part}.a")
      list(APPEND _archives "${_folder}/libopencv_${_part}.a")
    endif()
  endforeach()
  list(LENGTH _archives _found)
  if(NOT _found EQUAL 2)
    message(STATUS "OpenCV: static archives not found, linking the shared libraries")
    set(_archives "")
  endif()
endif()

if(_archives)
  find_package(TBB QUIET CONFIG)
  find_package(ZLIB REQUIRED)
  find_package(Threads REQUIRED)
  add_library(vellumor_opencv_parts OBJECT ${CMAKE_CURRENT_LIST_DIR}/OpenCvStaticParts.cpp)
  set_target_properties(vellumor_opencv_parts PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(vellumor_opencv_parts PRIVATE ${OpenCV_INCLUDE_DIRS})
  if(TARGET TBB::tbb)
    set(_tbb TBB::tbb)
  else()
    set(_tbb tbb)
  endif()
  # The parts come as object files, ahead of the archives: an archive member that defines them
  # (LAPACK's and GLX's callers) is then never taken.
  target_sources(vellumor_opencv INTERFACE $<TARGET_OBJECTS:vellumor_opencv_parts>)
  target_include_directories(vellumor_opencv INTERFACE ${OpenCV_INCLUDE_DIRS})
  target_link_libraries(vellumor_opencv INTERFACE ${_archives} ${_tbb} ZLIB::ZLIB ${CMAKE_DL_LIBS} Threads::Threads)
  target_link_options(vellumor_opencv INTERFACE "LINKER:--exclude-libs,libopencv_core.a:libopencv_imgproc.a")
  message(STATUS "OpenCV: core and imgproc linked statically (${_archives})")
else()
  target_link_libraries(vellumor_opencv INTERFACE opencv_core opencv_imgproc)
endif()
