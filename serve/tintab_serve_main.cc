// tintab_serve_main.cc - entry point of tintab-serve, the local colour naming service.
#include "tintab_serve.h"

int main(int argc, char** argv) { return tintab::run_tintab_serve(argc, argv); }
