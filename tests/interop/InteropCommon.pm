# Helpers of the Perl interop scripts.
package InteropCommon;
use strict;
use warnings;
use Exporter 'import';
our @EXPORT_OK = qw(run each_state);
use File::Temp qw(tempdir);

# Runs a command and returns its output; dies when it fails.
sub run {
    my @command = @_;
    my $out = `@{[map { "'$_'" } @command]} 2>&1`;
    die "@command failed: $out" if $? != 0;
    return $out;
}

# Makes tables with the table maker, samples them, and calls back with the
# step's name and the folder: sampled, then changed, then packed.
sub each_state {
    my ($tool, $driver, $stories, $scenes, $callback) = @_;
    my $folder = tempdir('plotkit-interop-XXXXXX', TMPDIR => 1, CLEANUP => 1);
    run($tool, 'create', $folder);
    run($tool, 'sample', $folder, '--stories', $stories, '--scenes', $scenes);
    for my $step ('sampled', 'changed', 'packed') {
        run($driver, 'change', $folder) if $step eq 'changed';
        run($driver, 'pack', $folder) if $step eq 'packed';
        $callback->($step, $folder);
    }
}

1;
