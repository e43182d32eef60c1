/*
 * Turns the program's end into an exception carrying its exit status.
 */
#include "ProgramEnd.h"

#include "toolkit/App.h"

namespace toolkit {

void endByThrowing() {
    setEndHandler([](int status) { throw ProgramEnded{status}; });
}

}  // namespace toolkit
