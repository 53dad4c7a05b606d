// test doubles are added here
namespace kolvex::testsupport {}
