#ifndef SKRUSERDATABASE_H
#define SKRUSERDATABASE_H

class QString;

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
     * Returns true when the database exists afterwards in the current layout. On failure
     * \a error (when given) says what went wrong for the user to read; it stays empty when
     * the master database could not be copied, which is only logged.
     */
    static bool prepare( QString *error = nullptr );
};

#endif
