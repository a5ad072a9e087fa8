#ifndef SKRPROJECTVERSION_H
#define SKRPROJECTVERSION_H

#include <QString>

#include "skerry_core_export.h"

/**
 * Version number of a project file: major, minor and sub number and a release name, as
 * written in the "version" attribute of the project file's root element
 * ("1.2.3-Name"). Versions are ordered by their three numbers; the name plays no part
 * in comparisons.
 */
class SKERRY_CORE_EXPORT SkrProjectVersion
{
  public:
    //! Version 0.0.0 without a name.
    SkrProjectVersion() = default;
    SkrProjectVersion( int majorNumber, int minorNumber, int subNumber, const QString &name = QString() );

    /**
     * Parses \a string: up to three dot-separated numbers, then optionally "-" and the
     * release name ("1.8.0-Lisboa", "2.1", "3"). Numbers that are missing, negative or
     * not numbers count as 0; the name is everything after the first "-".
     */
    explicit SkrProjectVersion( const QString &string );

    int majorVersion() const { return mMajor; }
    int minorVersion() const { return mMinor; }
    int subVersion() const { return mSub; }
    QString name() const { return mName; }

    //! "major.minor.sub", followed by "-name" when there is a name.
    QString text() const;

    //! Whether all three numbers are 0 (an unknown or unparsable version).
    bool isNull() const { return mMajor == 0 && mMinor == 0 && mSub == 0; }

    bool operator==( const SkrProjectVersion &other ) const;
    bool operator!=( const SkrProjectVersion &other ) const { return !( *this == other ); }
    bool operator>=( const SkrProjectVersion &other ) const;
    bool operator>( const SkrProjectVersion &other ) const;
    bool operator<( const SkrProjectVersion &other ) const { return !( *this >= other ); }
    bool operator<=( const SkrProjectVersion &other ) const { return !( *this > other ); }

  private:
    int mMajor = 0;
    int mMinor = 0;
    int mSub = 0;
    QString mName;
};

#endif
