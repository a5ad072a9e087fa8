// Calls into library objects from C++, as the core library does, so that Python tests reach
// Python reimplementations of virtual functions through the library's own dispatch.
// Loaded by the tests with ctypes; objects are passed by their C++ address.

#include "skrmessageoutput.h"

#include <QObject>
#include <QString>

#define SKR_TEST_EXPORT extern "C" __attribute__( ( visibility( "default" ) ) )

/**
 * Shows a message through \a output (a SkrMessageOutput*) the way library code does:
 * title, message, one appended line, then show.
 */
SKR_TEST_EXPORT void skrTestShowMessage( void *output, const char *title, const char *text, int html, int blocking )
{
  SkrMessageOutput *out = static_cast<SkrMessageOutput *>( output );
  out->setTitle( QString::fromUtf8( title ) );
  out->setMessage( QString::fromUtf8( text ), html ? SkrMessageOutput::MessageHtml : SkrMessageOutput::MessageText );
  out->appendMessage( QStringLiteral( "\n" ) );
  out->showMessage( blocking != 0 );
}

/**
 * A new console output made by the library and handed out as a plain QObject* (the caller
 * owns it), the way library code hands out objects through base-class pointers.
 */
SKR_TEST_EXPORT void *skrTestNewConsoleAsQObject()
{
  QObject *object = new SkrMessageOutputConsole;
  return object;
}
