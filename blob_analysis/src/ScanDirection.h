// The scan axis that a run's direction argument names: 0 along X, any other value along Y.
#ifndef VELLUMOR_SCAN_DIRECTION_H
#define VELLUMOR_SCAN_DIRECTION_H

/* Values of BlobAnalysis::scanDirection. */
constexpr int kScanAlongX = 1;
constexpr int kScanAlongY = 2;

/* The scanDirection of a direction argument. */
constexpr int ScanDirectionOf(int direction) { return direction == 0 ? kScanAlongX : kScanAlongY; }

#endif
