// tintab_main.cc - entry point of the colour database builder.
#include "tintab.h"

int main(int argc, char** argv) { create_tintab_db(argc, argv); }
