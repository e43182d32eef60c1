// Catching the end of the program in a test: End() throws ProgramEnded
// instead of ending the process, so the test can look at the state the
// program ended in.
#pragma once

namespace toolkit {

// Never derived from platform::Error or std::exception, so no resume-next
// step and no event handler swallows it.
struct ProgramEnded {
    int status = 0;
};

// Makes toolkit::End() throw ProgramEnded from now on.
void endByThrowing();

}  // namespace toolkit
