#ifndef SKRPYTHONAPPMODULE_H
#define SKRPYTHONAPPMODULE_H

#include "skrpythonlock.h"

class SkerryInterface;

/**
 * The built-in module "_skerryapp": the plugin interface of the running application as
 * plain functions over object addresses. The Python class skerry.utils.SkerryInterface
 * stands on it, converting toolkit objects to and from addresses with the bindings'
 * wrapinstance and unwrapinstance; plugins use that class, never this module.
 */
class SkrPythonAppModule
{
  public:
    //! Registers the module with the interpreter; call before the interpreter starts.
    static void registerBuiltin();

    //! The interface the module's functions work on; null makes every function do nothing.
    static void setInterface( SkerryInterface *iface );

  private:
    static PyObject *init();
};

#endif
