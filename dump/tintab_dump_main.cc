// tintab_dump_main.cc - entry point of tintab-dump, the colour database viewer.
#include "tintab_dump.h"

int main(int argc, char** argv) { return tintab::run_tintab_dump(argc, argv); }
