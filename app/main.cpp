/*
 * Hands the program's start to ibis::run, whose return becomes the exit code.
 */
#include "app.h"

int main(int argc, char** argv) { return ibis::run(argc, argv); }
