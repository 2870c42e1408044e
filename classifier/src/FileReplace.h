// Replacing a file's whole content so that it is never left half written: the
// parameter file and "result.txt" are written through it.
#ifndef CINDREL_FILE_REPLACE_H
#define CINDREL_FILE_REPLACE_H

#include <string>

namespace cindrel {

/* Makes text the whole content of the file at path (created when missing, as "w+" would).
   A symbolic link is followed: the link stays and the file it names gets the text. The text
   goes into a new file beside that file, with a short name of its own, which is flushed to
   disk and then renamed over it, so the file is either the old one or the new one whatever
   happens meanwhile. Where no file can be created beside it but the file itself can be
   written, the text is written into the file in place (its room reserved first). Anything
   that is not a regular file (a device, a folder, a pipe) is never replaced. Temporary files
   left by earlier saves of the same file whose process is gone are removed first. False when
   the text could not be written completely. */
bool ReplaceFile(const std::string& path, const std::string& text);

}  // namespace cindrel

#endif
