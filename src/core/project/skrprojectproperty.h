#ifndef SKRPROJECTPROPERTY_H
#define SKRPROJECTPROPERTY_H

#include <QDomDocument>
#include <QDomElement>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "skerry_core_export.h"

/**
 * One node of the project's typed entry tree. The tree's root is the project file's
 * "properties" element; its children are the scopes ("Gui", "Paths", ...), and below
 * them come the parts of the slash-separated keys ("/Absolute", "/Measure/Ellipsoid").
 *
 * A node can hold a value and child nodes at the same time. A value is an int, a
 * double, a bool, a string or a string list and keeps that type through a round trip
 * of the project file:
 *
 * \code
 * <properties>
 *   <Paths>
 *     <Absolute type="bool">false</Absolute>
 *   </Paths>
 *   <Identify>
 *     <disabledLayers type="QStringList">
 *       <value>layer1</value>
 *       <value>layer2</value>
 *     </disabledLayers>
 *   </Identify>
 * </properties>
 * \endcode
 *
 * Names that are not valid XML element names are written as an element "_" with the
 * name in its "name" attribute. Strings that XML cannot carry exactly (control
 * characters, carriage returns, text made only of white space) are stored base64
 * encoded with the attribute encoding="base64".
 */
class SKERRY_CORE_EXPORT SkrProjectProperty
{
  public:
    explicit SkrProjectProperty( const QString &name = QString() );
    SkrProjectProperty( const SkrProjectProperty &other );
    SkrProjectProperty &operator=( const SkrProjectProperty &other );
    ~SkrProjectProperty();

    QString name() const { return mName; }

    //! Whether this node holds a value of its own.
    bool hasValue() const { return mValue.isValid(); }
    //! The node's value (an invalid variant when it has none).
    QVariant value() const { return mValue; }

    /**
     * Sets the node's value. Ints, doubles, bools, strings and string lists keep their
     * type; other integer types become int or double, anything else its string form.
     * An invalid variant clears the value.
     */
    void setValue( const QVariant &value );
    void clearValue() { mValue = QVariant(); }

    //! Whether the node holds neither a value nor children.
    bool isEmpty() const { return !hasValue() && mChildren.isEmpty(); }
    //! Drops the value and all children.
    void clear();

    //! The child named \a name, or null.
    SkrProjectProperty *child( const QString &name ) const;
    //! The child named \a name, created when there is none.
    SkrProjectProperty *addChild( const QString &name );
    //! Deletes the child named \a name and everything below it.
    bool removeChild( const QString &name );
    //! Names of all children, sorted.
    QStringList childNames() const { return mChildren.keys(); }

    //! Names of the children that hold a value.
    QStringList entryList() const;
    //! Names of the children that have children of their own.
    QStringList subkeyList() const;

    //! The node at \a path below this one (this node for an empty path), or null.
    SkrProjectProperty *find( const QStringList &path ) const;
    //! The node at \a path below this one, created as needed.
    SkrProjectProperty *findOrCreate( const QStringList &path );

    /**
     * Removes the value at \a path and, when the node then has no children, the node
     * itself; keys left empty on the way up are removed too. Returns false when there
     * was no value at \a path.
     */
    bool removeValue( const QStringList &path );

    /**
     * The path of an entry: \a scope followed by the non-empty parts of \a key split at
     * "/". Empty when the scope is empty or not a usable name, or when the path is longer
     * than maxPathLength(): the file could not hold it.
     */
    static QStringList keyPath( const QString &scope, const QString &key );

    /**
     * The most parts (the scope included) the path of an entry may have: as many as
     * readXml() reads back. Each is an element of the project file below its root and
     * "properties" (and a list's items one more), well within the nesting its reader takes.
     */
    static int maxPathLength();

    //! Writes the node's value and children into \a element.
    void writeXml( QDomElement &element, QDomDocument &document ) const;

    /**
     * Replaces the node's value and children by those stored in \a element. Values whose
     * text does not match their type are skipped (and reported in \a warnings).
     */
    void readXml( const QDomElement &element, QStringList *warnings = nullptr );

    //! A readable listing of the tree, one line per node, for debugging.
    QString dump( int indent = 0 ) const;

    //! The type name written for \a value ("int", "double", "bool", "QString", "QStringList").
    static QString typeName( const QVariant &value );

  private:
    void readXml( const QDomElement &element, QStringList *warnings, int depth );
    void copyFrom( const SkrProjectProperty &other );

    QString mName;
    QVariant mValue;
    QMap<QString, SkrProjectProperty *> mChildren;
};

#endif
