#ifndef SKRDESCRIPTORFILE_H
#define SKRDESCRIPTORFILE_H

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
};

#endif // SKRDESCRIPTORFILE_H
