#ifndef SKRCSEXCEPTION_H
#define SKRCSEXCEPTION_H

#include "skrexception.h"

//! Thrown when a coordinate transformation fails.
class SKERRY_CORE_EXPORT SkrCsException : public SkrException
{
  public:
    explicit SkrCsException( const QString &message ) : SkrException( message ) {}
};

#endif
