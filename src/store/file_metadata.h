// A file that takes another's place by a rename must keep what the old one had beside its
// bytes, or whoever the owner let in (by its group, an ACL entry) is shut out afterwards.
#pragma once

namespace zimvel {

// Gives the open file `to` the owner and group of the open file `from` as far as this process
// may set them (root: both; its owner: a group it belongs to), then every extended attribute
// of `from` (its ACL among them), then every mode bit (setgid and sticky included). An
// attribute the system refuses is a Failure, except one of the security and trusted kinds that
// only the system's own tools may set.
void CopyFileMetadata(int from, int to);

}  // namespace zimvel
