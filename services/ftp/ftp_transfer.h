// The FTP server's transfers, each over the data connection that PORT, EPRT, PASV or EPSV
// prepared, which is closed when the transfer ends: listings (LIST, NLST), retrievals (RETR)
// and stores (STOR) to a printer, to "parameters" and to "binfile".
#pragma once

struct FtpConnection;

// LIST (long_form) and NLST: the listing of the virtual files.
void ftp_list(FtpConnection* connection, bool long_form);

// RETR: the virtual file named by argument 1 (one leading "/" dropped).
void ftp_retrieve(FtpConnection* connection);

// STOR: prints to the logical printer named by argument 1, applies a parameter file
// ("parameters") or takes a firmware image ("binfile", binary type only).
void ftp_store(FtpConnection* connection);
