#pragma once

namespace tesvo {

// Assembles the shell, runs it until the program ends and gives the exit code.
int host_main(int argc, char** argv);

}  // namespace tesvo
