/*
 * Settles at compile time which operating system's actions can run.
 */
#include "skraction.h"

bool SkrAction::runable() const
{
  switch ( mType )
  {
    case Generic:
    case GenericPython:
    case OpenUrl:
      return true;
#if defined( Q_OS_WIN )
    case Windows:
      return true;
#elif defined( Q_OS_MACOS )
    case Mac:
      return true;
#else
    case Unix:
      return true;
#endif
    // Kinds of the other systems land here, their cases being compiled out.
    default:
      return false;
  }
}
