#ifndef SKRUSERDATABASE_H
#define SKRUSERDATABASE_H

class QWidget;

/**
 * The user's private database skerry.db: made from the master copy on first start,
 * and its CRS table migrated in place when it still has the old layout.
 */
class SkrUserDatabase
{
  public:
    /**
     * Makes sure the private database exists in the current layout. Copies the master
     * database when the private one is missing; migrates an old-layout tbl_srs inside
     * one transaction, so a failed migration leaves every row where it was.
     * Failures are shown in message boxes parented to \a parent (or logged when the copy
     * fails). Returns true when the database exists afterwards in the current layout.
     */
    static bool prepare( QWidget *parent );
};

#endif
