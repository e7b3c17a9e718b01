/*
 * Entry point: hands the arguments to run, which ends the process.
 */
#include "lib.h"

int main(int argc, char** argv) { quorvel::run(argc, argv); }
