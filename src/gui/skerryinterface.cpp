/*
 * Passes the optional parent to QObject, which ties their lifetimes.
 */
#include "skerryinterface.h"

SkerryInterface::SkerryInterface( QObject *parent )
  : QObject( parent )
{
}

SkerryInterface::~SkerryInterface() = default;
