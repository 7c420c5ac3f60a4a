#pragma once
// Every callback through which a lower layer reaches a higher one is
// installed here, once, at the start of the process (the README's table of
// seams lists them with who declares them and why they exist).
void install_seams();
