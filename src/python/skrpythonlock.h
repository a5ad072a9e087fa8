#ifndef SKRPYTHONLOCK_H
#define SKRPYTHONLOCK_H

// Python's headers name a structure member "slots", which the toolkit defines as a macro:
// include them with the macro out of the way, before any toolkit header if possible.
#pragma push_macro( "slots" )
#undef slots
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#pragma pop_macro( "slots" )

/**
 * Holds the interpreter lock for the lifetime of the object, on any thread and also when
 * the thread holds it already.
 */
class SkrPythonLock
{
  public:
    SkrPythonLock() : mState( PyGILState_Ensure() ) {}
    ~SkrPythonLock() { PyGILState_Release( mState ); }

  private:
    SkrPythonLock( const SkrPythonLock & ) = delete;
    SkrPythonLock &operator=( const SkrPythonLock & ) = delete;
    PyGILState_STATE mState;
};

#endif
