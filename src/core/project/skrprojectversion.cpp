#include "skrprojectversion.h"

#include <QStringList>

#include <tuple>

SkrProjectVersion::SkrProjectVersion( int majorNumber, int minorNumber, int subNumber, const QString &name )
  : mMajor( majorNumber )
  , mMinor( minorNumber )
  , mSub( subNumber )
  , mName( name )
{
}

SkrProjectVersion::SkrProjectVersion( const QString &string )
{
  const QString trimmed = string.trimmed();
  const int dash = trimmed.indexOf( '-' );
  const QString numbers = dash < 0 ? trimmed : trimmed.left( dash );
  if ( dash >= 0 )
    mName = trimmed.mid( dash + 1 );

  const QStringList parts = numbers.split( '.' );
  const auto number = [&parts]( int index )
  {
    bool ok = false;
    const int value = parts.value( index ).trimmed().toInt( &ok );
    return ok && value > 0 ? value : 0;
  };
  mMajor = number( 0 );
  mMinor = number( 1 );
  mSub = number( 2 );
}

QString SkrProjectVersion::text() const
{
  const QString numbers = QStringLiteral( "%1.%2.%3" ).arg( mMajor ).arg( mMinor ).arg( mSub );
  return mName.isEmpty() ? numbers : numbers + '-' + mName;
}

bool SkrProjectVersion::operator==( const SkrProjectVersion &other ) const
{
  return std::tie( mMajor, mMinor, mSub ) == std::tie( other.mMajor, other.mMinor, other.mSub );
}

bool SkrProjectVersion::operator>=( const SkrProjectVersion &other ) const
{
  return std::tie( mMajor, mMinor, mSub ) >= std::tie( other.mMajor, other.mMinor, other.mSub );
}

bool SkrProjectVersion::operator>( const SkrProjectVersion &other ) const
{
  return std::tie( mMajor, mMinor, mSub ) > std::tie( other.mMajor, other.mMinor, other.mSub );
}
