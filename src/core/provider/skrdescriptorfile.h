#ifndef SKRDESCRIPTORFILE_H
#define SKRDESCRIPTORFILE_H

#include <QtGlobal>

class VSIVirtualHandle;

/**
 * GDAL's handle of a local file, made on a descriptor the program opened and checked itself
 * (SkrLocalWrites: the very file looked at, opened without following a link), without opening
 * the file again by a name. It reads, writes, seeks and flushes as GDAL's own handle of a
 * local file does (buffered by the C library, a seek between a write and a read).
 */
class SkrDescriptorFile
{
  public:
    /**
     * A handle on \a fd (just opened to read and write: at its start) for GDAL's access \a access, which then
     * owns the descriptor; null where \a access asks for more than reading and writing the
     * file as it is ("r+": not made, emptied nor appended to) or the handle cannot be made,
     * the descriptor left open then.
     */
    static VSIVirtualHandle *open( int fd, const char *access );

    /**
     * Whether \a handle is one of these: then \a length is the length of its file as it
     * writes it (what its stream holds of its writes included), found without moving it or
     * dropping what it read ahead; -1 where it cannot be told.
     */
    static bool lengthOf( VSIVirtualHandle *handle, qint64 *length );

    /**
     * Whether \a handle is one of these: then what its stream holds of its writes reaches the
     * file (what it read ahead stays), \a result 0 when it did (or held none), -1 when not.
     */
    static bool flushWrites( VSIVirtualHandle *handle, int *result );
};

#endif // SKRDESCRIPTORFILE_H
