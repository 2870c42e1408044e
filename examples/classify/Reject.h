// cindrel-classify --reject LEVEL: the classes of the last batch with those vectors whose top
// output is below the level answered as "unknown" (-1).
#ifndef EXAMPLES_CLASSIFY_REJECT_H
#define EXAMPLES_CLASSIFY_REJECT_H

#include <cstddef>
#include <string>
#include <vector>

#include "cindrel/ADC.h"

/* The classes of the sampleCount vectors that the last BatchSimu read (its rows of simuInput),
   from the network's outputs: cindrel::ClassOrReject with level. Without a rejection they are the
   classes BatchSimu wrote. */
std::vector<long> ClassesWithReject(ADC& network, std::size_t sampleCount, float level);

/* The lines of "result.txt" for these classes: as BatchSimu writes them ("0%d" below 10), and
   "-1" for a rejected vector. */
std::string ResultText(const std::vector<long>& classes);

#endif
