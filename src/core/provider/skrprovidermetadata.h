#ifndef SKRPROVIDERMETADATA_H
#define SKRPROVIDERMETADATA_H

#include <QString>

#include "skerry_core_export.h"

/**
 * What the provider registry records of one data provider: its key, its description and
 * the path of the library it lives in.
 */
class SKERRY_CORE_EXPORT SkrProviderMetadata
{
  public:
    SkrProviderMetadata( const QString &key, const QString &description, const QString &library );

    //! The provider key ("ogr", "memory" …), unique among the providers.
    const QString &key() const { return mKey; }
    //! Human-readable description of the provider.
    const QString &description() const { return mDescription; }
    //! Full path of the provider library.
    const QString &library() const { return mLibrary; }

  private:
    QString mKey;
    QString mDescription;
    QString mLibrary;
};

#endif // SKRPROVIDERMETADATA_H
