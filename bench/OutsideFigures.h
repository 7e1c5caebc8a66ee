#pragma once

// What the benchmarks that measure a program from outside share: the CPU of
// a whole process tree, and the report of each figure's runs.

#include <vector>

// The CPU time used so far by root and every process under it, in seconds.
double TreeCpuSeconds(int root);
// root and every process under it.
std::vector<int> ProcessTree(int root);

// One line: the median, minimum and maximum of the values. A run that went
// wrong on the way (a window that did not come, a click that showed nothing
// within 10 s) counts as tried but not measured.
void Report(const char* name, std::vector<double> values, const char* unit, int tried);
