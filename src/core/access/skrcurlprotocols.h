#ifndef SKRCURLPROTOCOLS_H
#define SKRCURLPROTOCOLS_H

#include "skerry_core_export.h"

/**
 * The schemes libcurl speaks in this process: http and https, for every handle made, by
 * GDAL's HTTP layer, its web drivers' parallel tile requests and its "/vsicurl/" file
 * system alike. curl also reads "file://" addresses from the disk (and speaks ftp, gopher,
 * dict, smb and more); an address a service description or a server's answer names (a tile
 * template, a link to the next page) would reach those past every other guard.
 *
 * The library defines curl's function that makes a handle, so that the dynamic loader binds
 * the process's calls of it here (this library loads before libcurl); each handle then gets
 * its allowed protocols and those a redirection may lead to before it is handed back.
 */
class SKERRY_CORE_EXPORT SkrCurlProtocols
{
  public:
    //! The protocols a handle may use, as libcurl's option takes them.
    static const char *allowed();

    /**
     * Whether the handles of the process are restricted: calls of curl's function that
     * makes a handle are bound to this library's (false when libcurl was loaded first).
     */
    static bool inForce();
};

#endif // SKRCURLPROTOCOLS_H
