# Helpers of the Perl interop scripts.
package InteropCommon;
use strict;
use warnings;
use Exporter 'import';
our @EXPORT_OK = qw(run);

# Runs a command and returns its output; skips the test (77) when the engine
# cannot do it yet, dies on any other failure.
sub run {
    my @command = @_;
    my $out = `@{[map { "'$_'" } @command]} 2>&1`;
    if ($? != 0) {
        if ($out =~ /not supported/) { print "skipped: $out"; exit 77 }
        die "@command failed: $out";
    }
    return $out;
}

1;
