/*
 * Stores a field definition as given, without checking it, and compares definitions strictly:
 * names differing in letter case, or comments alone, make two fields unequal.
 */
#include "skrfield.h"

SkrField::SkrField( const QString &name, QVariant::Type type, const QString &typeName, int len, int prec, const QString &comment )
  : mName( name )
  , mType( type )
  , mTypeName( typeName )
  , mLength( len )
  , mPrecision( prec )
  , mComment( comment )
{
}

bool SkrField::operator==( const SkrField &other ) const
{
  return mName == other.mName &&
         mType == other.mType &&
         mTypeName == other.mTypeName &&
         mLength == other.mLength &&
         mPrecision == other.mPrecision &&
         mComment == other.mComment;
}
