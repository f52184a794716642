// A library whose attach function accepts the load and counts its calls.
static int Attached;
int LibraryAttach(void) {
    return ++Attached;
}
int AttachCount(void) {
    return Attached;
}
