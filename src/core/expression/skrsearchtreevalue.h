#ifndef SKRSEARCHTREEVALUE_H
#define SKRSEARCHTREEVALUE_H

#include <QString>
#include <QVariant>

#include "skerry_core_export.h"

/**
 * The value of a node of a search string: a number, a string, or an error with its code
 * and message. A string value without a string (the default value) is NULL, the value of a
 * field that has none.
 */
class SKERRY_CORE_EXPORT SkrSearchTreeValue
{
  public:
    enum Type
    {
      valError,
      valString,
      valNumber
    };

    //! NULL.
    SkrSearchTreeValue();
    SkrSearchTreeValue( QString string );
    SkrSearchTreeValue( double number );
    //! An error with code \a error and message \a errorMsg.
    SkrSearchTreeValue( int error, QString errorMsg );
    /**
     * A date, time or date-time \a value of a field: a string (its text) that compares by
     * its value with another such value and with a string that reads as one of its type.
     */
    static SkrSearchTreeValue temporal( const QVariant &value );

    /**
     * Compares two values: a number value below zero, zero or above zero. Two numbers, or
     * a number and a string that reads as a number, compare as numbers; a date, time or
     * date-time (temporal()) with another or with a string that reads as one of its type
     * by their values; anything else as strings, case sensitive or not by \a cs. An error
     * value when either value is an error or NULL.
     */
    static SkrSearchTreeValue compare( SkrSearchTreeValue &value1, SkrSearchTreeValue &value2,
                                       Qt::CaseSensitivity cs = Qt::CaseSensitive );

    Type type() const { return mType; }
    bool isNumeric() const { return mType == valNumber; }
    bool isError() const { return mType == valError; }
    //! Whether the value is NULL.
    bool isNull() const { return mType == valString && mString.isNull(); }
    //! The string (or the error message).
    QString &string() { return mString; }
    const QString &string() const { return mString; }
    //! The number (or the error code).
    double number() const { return mNumber; }

    //! The value as text: a number in the C locale, the string, or "NULL".
    QString toText() const;
    //! Reads the value as a number (a string when all of it is one); false otherwise.
    bool toNumber( double &number ) const;

  private:
    Type mType;
    QString mString;
    double mNumber;
    //! The value of a date, time or date-time string; invalid for others.
    QVariant mTemporal;
};

#endif // SKRSEARCHTREEVALUE_H
