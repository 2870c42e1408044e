// The convex hull of a blob and its measures: perimeter and Feret diameters.
//
// A blob's hull is the hull of the end corners of its rows: on each corner line
// y (the box's rows and the one below them) the smallest and the largest x of
// the pixel-square corners. Every other corner lies between two of them. The
// Feret diameters are the extents of the hull's vertices projected on sampled
// directions theta = k * 180 degrees / angles, k = 0..angles-1: the smallest,
// the largest and the mean of those extents.
#ifndef VELLUMOR_IMAGING_BLOB_HULL_H
#define VELLUMOR_IMAGING_BLOB_HULL_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

namespace ImagingLibrary::detail {

/* Hull measures of one blob. */
struct HullMeasures {
    double perimeter = 0.0;
    double feretMin = 0.0;
    double feretMax = 0.0;
    double feretMean = 0.0;
};

/* The vertices of the convex hull of a blob's end corners, given as one pair per corner line
   from the top, (smallest x, y) then (largest x, y): no collinear vertices, starting at the
   top-left corner, along the right side down and back along the left side. hull has room for
   count + 2 points; returns the number of vertices. */
std::size_t HullOfRowEnds(const cv::Point* corners, std::size_t count, cv::Point* hull);

/* The perimeter of a polygon: the lengths of its edges added in vertex order. */
double PolygonPerimeter(const cv::Point* polygon, std::size_t count);

/* Measures blob hulls one after another. The Feret diameters of small hulls are computed several
   hulls at a time, so they are written into their HullMeasures at the latest by flush(). */
class HullMeter {
public:
    /* Feret diameters on `angles` directions (at least 1) when feret is true. */
    HullMeter(int angles, bool feret);
    HullMeter(const HullMeter&) = delete; // it points into its own shapes
    HullMeter& operator=(const HullMeter&) = delete;
    /* Measures the hull of a blob's end corners (as for HullOfRowEnds; none: m stays as it is)
       into m, which must stay where it is until flush(). */
    void measure(const cv::Point* corners, std::size_t count, HullMeasures& m);
    /* Writes the Feret diameters of every hull measured so far. */
    void flush();

    /* Hulls measured together, one per vector lane. */
    static constexpr std::size_t kLanes = 8;
    /* The most vertices a hull may have to be measured together with others. */
    static constexpr std::size_t kLaneVertices = 24;

    /* The most end corners a blob may have for its hull to be looked up by shape. */
    static constexpr std::size_t kShapeCorners = 16;
    /* The most Feret angles for which the diameters of a shape's blobs are computed from the
       vertices that can be extreme on each direction. */
    static constexpr std::size_t kShapeAngles = 256;

private:
    /* The hull of one shape: which end corners are its vertices, and its perimeter. The hull's
       vertices and edges follow from the corners' positions relative to one another, so every
       blob of that shape, wherever it lies, has them. So does the set of vertices that can be
       the smallest or the largest projection on each direction (kept once kLanes blobs of the
       shape came), and the blobs of such a shape wait for their Feret diameters together. */
    struct Shape {
        std::size_t count = 0;                    // end corners; 0: no shape yet
        cv::Point relative[kShapeCorners];        // each corner less the first
        std::uint8_t vertex[kShapeCorners] = {};  // the hull's vertices, by corner
        std::size_t vertices = 0;
        double perimeter = 0.0;
        // Per direction: the number of vertices that can give the smallest projection and their
        // numbers, then the same for the largest; empty when the shape's blobs go the usual way.
        std::vector<std::uint8_t> extremes;
        double vertexX[kShapeCorners] = {};       // the vertices less the first corner
        double vertexY[kShapeCorners] = {};
        std::size_t blobs = 0;                    // blobs of the shape measured since it came
        std::size_t pending = 0;                  // blobs waiting for their diameters
        double firstX[kLanes] = {};               // their first corners
        double firstY[kLanes] = {};
        HullMeasures* waiting[kLanes] = {};
    };
    static constexpr std::size_t kShapes = 128;
    /* Shapes with the same hash slot: a look-up compares this many, so that a few shapes that
       come in turn do not push one another out. */
    static constexpr std::size_t kShapeWays = 4;

    /* The hull of the corners into hull_ and m.perimeter; the blob's shape, or null when it has
       none. */
    Shape* hullOf(const cv::Point* corners, std::size_t count, HullMeasures& m);
    /* The last blob's shape, counted for this blob too. */
    Shape* sameAsLast(HullMeasures& m);
    void buildExtremes(Shape& shape);
    void flushShape(Shape& shape);
    void lendShape(Shape& shape);
    void wait(const double* x, const double* y, std::size_t vertices, HullMeasures& m);
    void flushLanes();
    void measureAlone(HullMeasures& m);

    bool feret_;
    std::vector<double> cos_, sin_;      // the directions
    std::vector<cv::Point> hull_;        // the hull being measured: vertexCount_ vertices
    std::size_t vertexCount_ = 0;
    std::vector<double> xs_, ys_;        // its vertices as doubles (hulls measured alone)
    std::vector<double> lo_, hi_;        // their extremes per direction (hulls measured alone)
    std::vector<double> laneX_, laneY_;  // vertex v of waiting hull b at v * kLanes + b
    std::size_t vertices_[kLanes] = {};  // vertices of each waiting hull
    HullMeasures* waiting_[kLanes] = {}; // where the waiting hulls' diameters go
    std::size_t pending_ = 0;
    std::vector<Shape> shapes_;          // the shapes seen last: kShapeWays per hash of their corners
    Shape* last_ = nullptr;              // the shape of the last blob that had one
};

} // namespace ImagingLibrary::detail

#endif
