#pragma once

namespace kolvex::shell {

// The program: builds the configuration, makes sure only one instance runs,
// sets up the tray, window, journal and load sampler, and runs the event loop
// until the owner quits from the tray. Answers the process exit status.
int run(int argc, char** argv);

}  // namespace kolvex::shell
