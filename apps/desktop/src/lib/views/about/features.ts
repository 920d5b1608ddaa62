import type { UnionIconValues } from '@ostrel/ui';

export interface Feature {
  icon: UnionIconValues;
  name: string;
  description: string;
}

export const features: Feature[] = [
  {
    icon: 'star_circle',
    name: 'Unlock Achievements',
    description: 'Collaborate to define and achieve actionable goals that advance your career and skillset.',
  },
  {
    icon: 'chart_bar',
    name: 'Score Cards',
    description:
      'Get immediate, honest feedback highlighting strengths, areas for improvement, and growth opportunities.',
  },
  {
    icon: 'lightbulb',
    name: 'Easy-to-Understand Insights',
    description: 'Clear, jargon-free insights that focus on what truly matters for your role and growth. #ELI5',
  },
  {
    icon: 'arrow_up_circle',
    name: 'Automated Follow-Up',
    description: 'Seamlessly follow up on opportunities with editable, ready-to-send templates.',
  },
  {
    icon: 'megaphone_fill',
    name: 'Daily Pep Talk',
    description: 'Start your day with a personalized pep talk to set you up for success.',
  },
  {
    icon: 'microphone_fill',
    name: 'Teleprompter',
    description: 'Receive real-time guidance to overcome habits and tendencies holding you back.',
  },
];
