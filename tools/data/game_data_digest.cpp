// The built-in identities of the main archive and the models archive, from
// the headers the build writes after packing zzzz.saf and models.saf. It lives in a library of its own, apart from
// the core library, because the tools that make the archive link the core.

#include "files/startup_local.h"

#include "game_data_digest.h"
#include "models_data_digest.h"

const char game_data_digest[] = GAME_DATA_DIGEST;
const char models_data_digest[] = MODELS_DATA_DIGEST;
const uint64_t models_archive_length = MODELS_ARCHIVE_LENGTH;
const models_member_digest models_members[] = {MODELS_MEMBERS};
const int models_member_count = int(sizeof models_members / sizeof models_members[0]);
