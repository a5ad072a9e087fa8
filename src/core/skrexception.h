/*
 * Carries an error message as a QString; it has no standard base class, so a handler for
 * std::exception does not catch it.
 */
#ifndef SKREXCEPTION_H
#define SKREXCEPTION_H

#include <QString>

#include "skerry_core_export.h"

//! Base of the core library's exceptions.
class SKERRY_CORE_EXPORT SkrException
{
  public:
    explicit SkrException( const QString &message ) : mWhat( message ) {}
    explicit SkrException( const char *message ) : mWhat( QString::fromUtf8( message ) ) {}
    virtual ~SkrException() = default;

    QString what() const { return mWhat; }

  private:
    QString mWhat;
};

#endif
