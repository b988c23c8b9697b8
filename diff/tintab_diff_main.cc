// tintab_diff_main.cc - entry point of tintab-diff, the colour list and database comparer.
#include "tintab_diff.h"

int main(int argc, char** argv) { return tintab::run_tintab_diff(argc, argv); }
