#!/usr/bin/perl
# Perl's XBase::Index walks every tag of the CDX files we made, sampled, then
# changed, then packed, and finds our cursor's order.
#
# usage: walk_our_tags.pl PLOTKIT_TABLES INTEROP_DRIVER
use strict;
use warnings;
use FindBin;
use lib $FindBin::Bin;
use XBase::Index;
use InteropCommon qw(run each_state);

my ($tool, $driver) = @ARGV;

# table file, index file, tag, key type for XBase
my @tags = (
    ['CHAR.DBF', 'CHAR.CDX', 'StoryChara', 'N'],
    ['SCENE.DBF', 'SCENE.CDX', 'StoryScene', 'C'],
    ['relation.dbf', 'relation.cdx', 'CharRel', 'N'],
);

my $failures = 0;
each_state($tool, $driver, 12, 100, sub {
    my ($step, $folder) = @_;
    for my $t (@tags) {
        my ($dbf, $cdx, $tag, $type) = @$t;
        my @ours = split /\n/, run($driver, 'order', $folder, $dbf, $tag);
        # The tag directory holds the names as FoxPro keeps them: upper case.
        my $index = XBase::Index->new("$folder/$cdx", tag => uc $tag, type => $type)
            or die "$step $cdx: XBase cannot open tag " . uc($tag) . ": " . XBase::Index->errstr;
        $index->prepare_select;
        my (@theirs, @keys);
        while (my ($key, $recno) = $index->fetch) {
            push @theirs, $recno;
            push @keys, $key;
        }
        for my $i (1 .. $#keys) {
            my $inOrder = $type eq 'N' ? $keys[$i - 1] <= $keys[$i] : $keys[$i - 1] le $keys[$i];
            unless ($inOrder) {
                print "MISMATCH $step $cdx: XBase keys out of order at $i: '$keys[$i-1]' '$keys[$i]'\n";
                $failures++;
                last;
            }
        }
        if ("@theirs" ne "@ours") {
            print "MISMATCH $step $cdx $tag: XBase walks ", scalar(@theirs), " entries (@theirs[0..9] ...),",
                " our cursor ", scalar(@ours), " (@ours[0..9] ...)\n";
            $failures++;
        } else {
            print "$step $cdx $tag: ", scalar(@ours), " entries agree\n";
        }
        die "$step $cdx: no entries" unless @ours;
    }
});
exit($failures ? 1 : 0);
