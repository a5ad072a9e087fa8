#ifndef SKRFIELD_H
#define SKRFIELD_H

#include <QMap>
#include <QMetaType>
#include <QString>
#include <QVariant>

#include "skerry_core_export.h"

/**
 * The definition of one attribute field of a vector layer: its name, the variant type its
 * values take, the data source's own type name, length, precision and a comment.
 */
class SKERRY_CORE_EXPORT SkrField
{
  public:
    /**
     * \param name field name
     * \param type variant type of the field's values
     * \param typeName type name as the data source knows it (e.g. "Integer", "varchar")
     * \param len field width (0: not known)
     * \param prec number of decimals for real values (0: not known)
     * \param comment free text about the field
     */
    SkrField( const QString &name = QString(), QVariant::Type type = QVariant::Invalid,
              const QString &typeName = QString(), int len = 0, int prec = 0,
              const QString &comment = QString() );

    const QString &name() const { return mName; }
    QVariant::Type type() const { return mType; }
    const QString &typeName() const { return mTypeName; }
    int length() const { return mLength; }
    int precision() const { return mPrecision; }
    const QString &comment() const { return mComment; }

    void setName( const QString &name ) { mName = name; }
    void setType( QVariant::Type type ) { mType = type; }
    void setTypeName( const QString &typeName ) { mTypeName = typeName; }
    void setLength( int len ) { mLength = len; }
    void setPrecision( int prec ) { mPrecision = prec; }
    void setComment( const QString &comment ) { mComment = comment; }

    //! Equal when name, type, type name, length, precision and comment all agree.
    bool operator==( const SkrField &other ) const;
    bool operator!=( const SkrField &other ) const { return !( *this == other ); }

  private:
    QString mName;
    QVariant::Type mType;
    QString mTypeName;
    int mLength;
    int mPrecision;
    QString mComment;
};

//! Fields of a layer keyed by field index.
typedef QMap<int, SkrField> SkrFieldMap;
//! Field names keyed by field index.
typedef QMap<int, QString> SkrFieldNameMap;

Q_DECLARE_METATYPE( SkrField )

#endif // SKRFIELD_H
