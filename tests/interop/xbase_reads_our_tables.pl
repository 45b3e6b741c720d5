#!/usr/bin/perl
# Perl's XBase reads every record and memo of the tables we made, sampled,
# changed and packed, and finds what our dump shows.
#
# usage: xbase_reads_our_tables.pl PLOTKIT_TABLES INTEROP_DRIVER
use strict;
use warnings;
use Encode qw(decode encode);
use FindBin;
use lib $FindBin::Bin;
use XBase;
use InteropCommon qw(run each_state);

my ($tool, $driver) = @ARGV;

sub unescape {
    my ($text) = @_;
    my %map = ('r' => "\r", 'n' => "\n", 't' => "\t", '\\' => '\\');
    $text =~ s/\\([rnt\\])/$map{$1}/g;
    return $text;
}

# Our dump: { file => [ [deleted, { column => value }], ... ] }, values as
# Windows-1252 bytes, as XBase gives them.
sub dump_tables {
    my ($folder) = @_;
    my %tables;
    for my $line (split /\n/, decode('UTF-8', run($tool, 'dump', $folder))) {
        my ($file, $recno, $mark, @pairs) = split /\t/, $line, -1;
        my %values = map { my ($n, $v) = split /=/, $_, 2; ($n => encode('cp1252', unescape($v))) } @pairs;
        $tables{$file}[$recno - 1] = [$mark eq '*' ? 1 : 0, \%values];
    }
    return \%tables;
}

my $failures = 0;
each_state($tool, $driver, 3, 6, sub {
    my ($step, $folder) = @_;
    my $ours = dump_tables($folder);
    for my $file ('STORY.DBF', 'CHAR.DBF', 'SCENE.DBF', 'relation.dbf') {
        my $table = XBase->new("$folder/$file") or die "$step $file: " . XBase->errstr;
        my @names = $table->field_names;
        my $rows = $ours->{$file} || [];
        if ($table->last_record + 1 != @$rows) {
            print "MISMATCH $step $file: XBase reads ", $table->last_record + 1, " records, we ", scalar(@$rows), "\n";
            $failures++;
            next;
        }
        for my $i (0 .. $table->last_record) {
            my ($deleted, @values) = $table->get_record($i);
            my ($ourDeleted, $ourValues) = @{$rows->[$i]};
            if (($deleted ? 1 : 0) != $ourDeleted) {
                print "MISMATCH $step $file ", $i + 1, ": deleted $deleted\n";
                $failures++;
            }
            for my $c (0 .. $#names) {
                my ($theirs, $mine) = ($values[$c] // '', $ourValues->{$names[$c]} // '');
                $theirs =~ s/ +$// if $table->field_type($names[$c]) eq 'C';
                my $same = $table->field_type($names[$c]) eq 'N'
                    ? (($theirs eq '' && $mine eq '') || ($theirs ne '' && $mine ne '' && $theirs == $mine))
                    : $theirs eq $mine;
                next if $same;
                print "MISMATCH $step $file ", $i + 1, " $names[$c]: XBase '$theirs', we '$mine'\n";
                $failures++;
            }
        }
        $table->close;
    }
    print "$step: all records read\n";
});
exit($failures ? 1 : 0);
