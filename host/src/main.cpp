/*
 * Process entry point: host_main's return value becomes the exit status.
 */
#include "host_main.h"

int main(int argc, char** argv) { return tesvo::host_main(argc, argv); }
