// A program that only links: the build makes one per engine folder, taking
// in every object of the folder's library and linking only the folders
// below it, so a call from a folder into one above it fails the build.
int main()
{
    return 0;
}
